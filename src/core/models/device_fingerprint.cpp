/*
 * Reduces a device record to a 64-bit number by feeding every field, in a fixed order, through one
 * running digest; DeviceFingerprints does this for each device in list order. Equal records give
 * equal numbers. The text hashes come from std::hash, which the standard keeps stable only within
 * one run of a program, so fingerprints are comparable only within one run.
 */
#include "models/device_fingerprint.h"

#include <bit>
#include <functional>
#include <string_view>

namespace velmo::core {

namespace {

// Each field's hash mixed into the running digest; a field's length and kind go in too, so that
// ("ab","c") and ("a","bc") differ.
class Digest {
 public:
  void Text(std::string_view s) { Number(std::hash<std::string_view>{}(s) ^ (s.size() << 48)); }
  // Each value is combined into the digest, and then the whole state is remixed so that small
  // input changes alter many output bits.
  void Number(uint64_t v) {
    h_ ^= v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
    h_ = Mix(h_);
  }
  void Val(const Value& v) {
    // The alternative's index goes in first, so integer 1, double 1.0 and true give different
    // digests.
    Number(v.index());
    struct Visitor {
      Digest& d;
      void operator()(std::monostate) const {}
      void operator()(int64_t i) const { d.Number(static_cast<uint64_t>(i)); }
      void operator()(double x) const { d.Number(std::bit_cast<uint64_t>(x)); }
      void operator()(const std::string& s) const { d.Text(s); }
      void operator()(bool b) const { d.Number(b ? 1 : 0); }
      void operator()(const TextList& l) const {
        d.Number(l.size());
        for (const auto& s : l)
          d.Text(s);
      }
    };
    std::visit(Visitor{*this}, v);
  }
  uint64_t Value() const { return h_; }

 private:
  static uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
  uint64_t h_ = 0;
};

}  // namespace

uint64_t DeviceFingerprint(const Device& d) {
  Digest g;
  g.Text(d.ID);
  g.Text(d.Name);
  g.Text(d.Type);
  g.Text(d.Status);
  g.Val(d.Value);
  g.Text(d.Unit);
  g.Number(d.LastUpdate.IsZero() ? 0 : 1);
  g.Number(static_cast<uint64_t>(d.LastUpdate.Time().time_since_epoch().count()));
  g.Number(static_cast<uint64_t>(d.LastUpdate.Zone()));
  g.Text(d.Room);
  g.Number((d.Controllable ? 1 : 0) | (d.Favorite ? 2 : 0));
  g.Number(static_cast<uint64_t>(d.Order));
  g.Text(d.Icon);
  if (d.Metadata) {
    // The size goes in plus one, so an empty metadata map differs from no metadata at all.
    g.Number(d.Metadata->size() + 1);
    for (const auto& [k, v] : *d.Metadata) {
      g.Text(k);
      g.Val(v);
    }
  } else {
    g.Number(0);
  }
  return g.Value();
}

std::vector<uint64_t> DeviceFingerprints(const std::vector<Device>& devices) {
  std::vector<uint64_t> out;
  out.reserve(devices.size());
  for (const Device& d : devices)
    out.push_back(DeviceFingerprint(d));
  return out;
}

}  // namespace velmo::core
