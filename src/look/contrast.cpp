/*
 * Measures WCAG contrast between two colours from their relative luminance, and makes a colour
 * readable on a background by mixing it toward black or white in 5% steps until the wanted ratio
 * is met. Each thread remembers its last 16 answers.
 */
#include "look/contrast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmo::look {

namespace {

double Luminance(const QColor& c) {
  // Each sRGB channel is linearised before weighting, so white gives 1 and black 0.
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, and swapping the two colours does not
  // change the result.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

QColor Mix(const QColor& color, const QColor& background, double minContrast) {
  if (ContrastRatio(color, background) >= minContrast) return color;
  const QColor target = Luminance(background) > 0.18 ? QColor(0, 0, 0) : QColor(255, 255, 255);
  QColor mixed = color;
  for (int step = 1; step <= 20; ++step) {
    const double t = step / 20.0;
    mixed = QColor::fromRgbF(static_cast<float>(color.redF() * (1 - t) + target.redF() * t),
                             static_cast<float>(color.greenF() * (1 - t) + target.greenF() * t),
                             static_cast<float>(color.blueF() * (1 - t) + target.blueF() * t));
    if (ContrastRatio(mixed, background) >= minContrast) break;
  }
  // If no step up to t = 1 reaches the ratio, the pure target colour is what comes back.
  return mixed;
}

}  // namespace

QColor Readable(const QColor& color, const QColor& background, double minContrast) {
  // A card asks again for the same few pairs at every change: the last answers are kept.
  struct Answer {
    QRgba64 color, background;
    double minContrast = -1;
    QColor readable;
  };
  // Kept per thread, so no lock is needed. Slots start with minContrast -1 and are overwritten
  // oldest first.
  thread_local std::array<Answer, 16> answers;
  thread_local size_t next = 0;
  const QRgba64 c = color.rgba64(), b = background.rgba64();
  for (const Answer& a : answers) {
    if (a.minContrast == minContrast && a.color == c && a.background == b) return a.readable;
  }
  Answer& a = answers[next++ % answers.size()];
  a = {c, b, minContrast, Mix(color, background, minContrast)};
  return a.readable;
}

}  // namespace velmo::look
