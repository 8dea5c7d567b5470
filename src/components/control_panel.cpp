/*
 * Builds a per-device dialog whose controls depend on ControlKindOf and turns each user action
 * into a DeviceCommand handed to the Send callback. Buttons send at once through sendNow. Sliders,
 * steps and typed values go through request, which keeps only the newest command in pending_. That
 * command is sent when kSendIntervalMs has passed since the last send and no slider is held;
 * otherwise it goes on a single-shot timer or on slider release. SetDevice stores the device the
 * page reports, and refreshControls repaints the controls from it, leaving alone any control being
 * dragged or focused, or any control while a command is still pending.
 */
#include "components/control_panel.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "i18n/numbers.h"
#include "look/announce.h"
#include "look/error_label.h"
#include "look/importance.h"
#include "look/theme.h"
#include "models/device_control.h"
#include "models/device_readings.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::components {

using core::ControlKind;
using core::Device;
using core::DeviceCommand;
using qt::QStr;
using qt::Tr;
namespace action = core::action;
namespace meta = core::meta;

namespace {

// Process-wide setting behind ConfirmDangerous and SetConfirmDangerous; it starts true, so asking
// is on until turned off.
bool gConfirmDangerous = true;

// Colours a finger finds at once; "More colours…" opens the full picker.
constexpr const char* kSwatches[] = {"#ffffff", "#ffb46b", "#ff3b30", "#ff8800",
                                     "#ffd60a", "#34c759", "#00a0ff", "#af52de"};

// Range of the white slider in kelvin, from the warm end to the cold end.
constexpr int kWarmKelvin = 2700;
constexpr int kColdKelvin = 6500;

// Bold caption. The buddy may be null: the selector passes nullptr and sets its buddy later, once
// the first button exists.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

// A 0–100 slider moving 1 per arrow key and 10 per page key; strong focus lets Tab reach it as
// well as a click.
QSlider* PercentSlider(const QString& name, const char* objectName, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(objectName));
  s->setRange(0, 100);
  s->setSingleStep(1);
  s->setPageStep(10);
  s->setFocusPolicy(Qt::StrongFocus);
  s->setAccessibleName(name);
  s->setMinimumWidth(220);
  return s;
}

// Paints the colour as the button's background through a style sheet, with a thicker highlight
// border when focused so the keyboard position stays visible on any colour.
void SetSwatch(QAbstractButton* b, const QString& color) {
  b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid palette(mid);"
                                  " border-radius: 4px; }"
                                  "QToolButton:focus { border: 2px solid palette(highlight); }")
                       .arg(color));
}

QString PercentText(int v) {
  return QStringLiteral("%1 %").arg(v);
}

}  // namespace

bool ConfirmDangerous() {
  return gConfirmDangerous;
}
void SetConfirmDangerous(bool ask) {
  gConfirmDangerous = ask;
}

ControlPanel::ControlPanel(QWidget* parent, Device device, Send send)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      device_(std::move(device)),
      send_(std::move(send)) {
  setObjectName(QStringLiteral("controlPanel"));
  setWindowTitle(QStr(core::Format(i18n::T("control.title"), device_.Name)));
  // One single-shot timer carries the throttled command; request never restarts a running timer,
  // so every move does not push the wait back.
  pendingTimer_ = new QTimer(this);
  pendingTimer_->setSingleShot(true);
  connect(pendingTimer_, &QTimer::timeout, this, [this] { flush(); });

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStr(device_.Name), this);
  title->setObjectName(QStringLiteral("panelTitle"));
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.25);
  title->setFont(tf);
  layout->addWidget(title);
  // What the device reads beyond its value (a thermostat's room temperature, a battery).
  QStringList readings;
  for (const core::DeviceReading& r : core::DeviceReadings(device_))
    readings << QStr(r.label + ": " + r.text);
  if (!readings.isEmpty()) {
    auto* said = new QLabel(readings.join(QLatin1Char('\n')), this);
    said->setObjectName(QStringLiteral("panelReadings"));
    said->setWordWrap(true);
    layout->addWidget(said);
  }

  const ControlKind kind = core::ControlKindOf(device_);
  // Lamps with a level or a colour get On/Off above their own controls; other kinds get none, so
  // on_ and off_ stay null.
  if (kind == ControlKind::Level || kind == ControlKind::Color) buildOnOff();
  switch (kind) {
    case ControlKind::Level:
      buildLevel(Tr("control.brightness"));
      break;
    case ControlKind::Blinds:
      // Blinds get the position slider only when the device reports a position; Open, Close and
      // usually Stop are added either way.
      if (core::HasPosition(device_)) buildLevel(Tr("control.position"));
      buildBlindsButtons();
      break;
    case ControlKind::Selector:
      buildSelector();
      break;
    case ControlKind::Setpoint:
      buildSetpoint();
      break;
    case ControlKind::Color:
      buildColor();
      break;
    case ControlKind::None:
      break;
  }

  error_ = look::NewErrorLabel("panelError", this);
  layout->addWidget(error_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* done = buttons->addButton(Tr("control.done"), QDialogButtonBox::AcceptRole);
  done->setObjectName(QStringLiteral("panelDone"));
  done->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Wide enough for the whole title in the window's frame (a window manager cuts a long one in
  // its middle), with room for its buttons.
  QFont titleFont = font();
  titleFont.setBold(true);
  // A title 300 px wide gives a minimum of 440 px; a very long title is capped at 640.
  setMinimumWidth(std::min(
      640, static_cast<int>(QFontMetricsF(titleFont).horizontalAdvance(windowTitle())) + 140));

  // Fills the controls once built; nothing is pending yet, so every control takes the device's
  // value.
  refreshControls();
}

void ControlPanel::buildOnOff() {
  auto* row = new QHBoxLayout;
  auto add = [&](const char* key, const char* name, std::string_view act) {
    auto* b = new QPushButton(Tr(key), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setCheckable(true);
    // The click sends straight away, outside the interval, and checks the pressed button without
    // waiting for the device to be read back.
    connect(b, &QPushButton::clicked, this, [this, act] {
      sendNow({device_.ID, std::string(act), {}, {}});
      refreshOnOff(act == action::kOn);
    });
    row->addWidget(b);
    return b;
  };
  on_ = add("control.on", "onButton", action::kOn);
  off_ = add("control.off", "offButton", action::kOff);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void ControlPanel::refreshOnOff(bool on) {
  if (on_ == nullptr) return;
  on_->setChecked(on);
  off_->setChecked(!on);
  look::SetImportance(on_, on ? look::Importance::High : look::Importance::Medium);
  look::SetImportance(off_, on ? look::Importance::Medium : look::Importance::High);
}

void ControlPanel::buildLevel(const QString& label) {
  auto* row = new QHBoxLayout;
  level_ = PercentSlider(label, "levelSlider", this);
  // The level may be typed too: a whole number 0-100, refused in place otherwise.
  levelValue_ = new QLineEdit(this);
  levelValue_->setObjectName(QStringLiteral("levelValue"));
  levelValue_->setAccessibleName(Tr("control.level.typed"));
  levelValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Wide enough for "1000" plus 16 px, so three digits fit with room for the frame.
  levelValue_->setFixedWidth(levelValue_->fontMetrics().horizontalAdvance(QStringLiteral("1000")) +
                             16);
  row->addWidget(level_, 1);
  row->addWidget(levelValue_);
  row->addWidget(new QLabel(QStringLiteral("%"), this));
  layout()->addWidget(Caption(label, level_, this));
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  levelError_ = look::NewErrorLabel("levelError", this);
  layout()->addWidget(levelError_);
  // Every change, from dragging, keys or a typed value, goes through request; refreshControls
  // blocks these signals so a value read from the device is not sent back.
  connect(level_, &QSlider::valueChanged, this, [this](int v) {
    levelValue_->setText(QString::number(v));
    levelError_->hide();
    level_->setAccessibleDescription(PercentText(v));
    request({device_.ID, std::string(action::kSetLevel), int64_t{v}, {}});
  });
  connect(levelValue_, &QLineEdit::editingFinished, this, [this] {
    auto typed = i18n::ParseTypedNumber(qt::StdStr(levelValue_->text()), {0, 100, true});
    if (!typed) {
      ShowInputError(levelError_, levelValue_, QStr(typed.error().message));
      return;
    }
    levelError_->hide();
    const int v = static_cast<int>(*typed);
    // Typing the value already shown sends nothing. Otherwise setValue emits valueChanged, which
    // requests the command, and flush sends it at once without waiting for the interval.
    if (v == level_->value()) return;
    level_->setValue(v);  // sends it
    flush();
  });
  // Let go: the value the slider stopped at goes out now.
  connect(level_, &QSlider::sliderReleased, this, [this] { flush(); });
}

void ControlPanel::buildBlindsButtons() {
  auto* row = new QHBoxLayout;
  auto add = [&](const char* key, const char* name, std::string_view act) {
    auto* b = new QPushButton(Tr(key), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, act] {
      sendNow({device_.ID, std::string(act), {}, {}});
    });
    row->addWidget(b);
  };
  add("control.open", "openButton", action::kOpen);
  // Stop is shown unless the metadata says the device cannot stop; a missing entry counts as able.
  if (core::BoolOf(device_.Metadata, meta::kCanStop).value_or(true)) {
    add("control.stop", "stopButton", action::kStop);
  }
  add("control.close", "closeButton", action::kClose);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void ControlPanel::buildSelector() {
  const auto names = core::SelectorLevels(device_);
  auto* caption = Caption(Tr("control.levels"), nullptr, this);
  layout()->addWidget(caption);
  if (names.empty()) {
    auto* none = new QLabel(Tr("control.levels.none"), this);
    none->setObjectName(QStringLiteral("selectorNone"));
    layout()->addWidget(none);
    return;
  }
  // Level 0 is left out only when the metadata hides it and another level remains, so a non-empty
  // selector never ends up with no buttons.
  const bool offHidden =
      core::BoolOf(device_.Metadata, meta::kLevelOffHidden).value_or(false) && names.size() > 1;
  levels_ = new QButtonGroup(this);
  levels_->setExclusive(true);
  auto* grid = new QGridLayout;
  int shown = 0;
  // Button ids keep each level's index in names even when index 0 is skipped, while shown places
  // the buttons three to a row. With off hidden and four names, ids 1–3 sit in columns 0–2 of row
  // 0.
  for (size_t i = offHidden ? 1 : 0; i < names.size(); ++i) {
    auto* b = new QPushButton(QStr(names[i]), this);
    b->setObjectName(QStringLiteral("selectorLevel%1").arg(i));
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setAccessibleName(Tr("control.levels") + QStringLiteral(": ") + QStr(names[i]));
    levels_->addButton(b, static_cast<int>(i));
    grid->addWidget(b, shown / 3, shown % 3);
    ++shown;
  }
  if (auto* first = levels_->buttons().value(0)) caption->setBuddy(first);
  // The chosen level is drawn bold: every button is as wide as its bold text from the start,
  // so that the panel keeps its size whichever level is chosen.
  int widest = 0;
  for (QAbstractButton* b : levels_->buttons()) {
    QFont bold = b->font();
    bold.setBold(true);
    widest = std::max(
        widest, static_cast<int>(std::ceil(QFontMetricsF(bold).horizontalAdvance(b->text()))));
  }
  for (QAbstractButton* b : levels_->buttons())
    b->setMinimumWidth(widest + 32);
  static_cast<QVBoxLayout*>(layout())->addLayout(grid);
  connect(levels_, &QButtonGroup::idClicked, this, [this](int index) {
    // Level index i is sent as level i×10: the third name (id 2) sends 20.
    sendNow({device_.ID, std::string(action::kSetLevel), int64_t{index * 10}, {}});
  });
}

void ControlPanel::buildSetpoint() {
  const core::SetpointRange range = core::SetpointRangeOf(device_);
  auto* row = new QHBoxLayout;
  auto* down = new QPushButton(QStringLiteral("−"), this);
  auto* up = new QPushButton(QStringLiteral("+"), this);
  down->setObjectName(QStringLiteral("setpointDown"));
  up->setObjectName(QStringLiteral("setpointUp"));
  down->setAccessibleName(Tr("control.setpoint.down"));
  up->setAccessibleName(Tr("control.setpoint.up"));
  // Both step buttons repeat while held, and each repeat steps once more.
  for (auto* b : {down, up}) {
    b->setAutoDefault(false);
    b->setFixedWidth(44);
    b->setAutoRepeat(true);
  }
  // A plain field: one pair of − / + beside it, and what is typed is read in the language
  // (a decimal comma in Italian). Typed values count when confirmed (Enter or leaving the field).
  setpoint_ = new QLineEdit(this);
  setpoint_->setObjectName(QStringLiteral("setpointField"));
  setpoint_->setAccessibleName(Tr("control.setpoint"));
  setpoint_->setMinimumWidth(110);
  QFont f = setpoint_->font();
  f.setPointSizeF(f.pointSizeF() * 1.4);
  setpoint_->setFont(f);
  setpoint_->setAlignment(Qt::AlignCenter);
  row->addWidget(down);
  row->addWidget(setpoint_, 1);
  if (!device_.Unit.empty()) {
    auto* unit = new QLabel(QStr(device_.Unit), this);
    unit->setFont(f);
    row->addWidget(unit);
  }
  row->addWidget(up);
  layout()->addWidget(Caption(Tr("control.setpoint"), setpoint_, this));
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  // Range text such as "5 – 30 °C", with the numbers formatted for the language.
  const QString unit = device_.Unit.empty() ? QString() : QStringLiteral(" ") + QStr(device_.Unit);
  auto* rangeText = new QLabel(QStringLiteral("%1 – %2").arg(QStr(i18n::FormatNumber(range.min)),
                                                             QStr(i18n::FormatNumber(range.max))) +
                                   unit,
                               this);
  rangeText->setObjectName(QStringLiteral("setpointRange"));
  rangeText->setAlignment(Qt::AlignCenter);
  layout()->addWidget(rangeText);
  setpointError_ = look::NewErrorLabel("setpointError", this);
  layout()->addWidget(setpointError_);
  connect(down, &QPushButton::clicked, this, [this] { stepSetpoint(-1); });
  connect(up, &QPushButton::clicked, this, [this] { stepSetpoint(1); });
  connect(setpoint_, &QLineEdit::editingFinished, this, [this] { typedSetpoint(); });
}

// Parses against the device's range; text that is empty, not a number or out of range gives
// nullopt.
std::optional<double> ControlPanel::shownSetpoint() const {
  const core::SetpointRange range = core::SetpointRangeOf(device_);
  auto typed = i18n::ParseTypedNumber(qt::StdStr(setpoint_->text()), {range.min, range.max, false});
  if (typed) return *typed;
  return std::nullopt;
}

ControlPanel::~ControlPanel() {
  // The dialog hides as it goes, which takes the focus out of a typed field: its "editing
  // finished" would read the field back into members already gone.
  if (setpoint_ != nullptr) setpoint_->disconnect(this);
  if (levelValue_ != nullptr) levelValue_->disconnect(this);
}

void ControlPanel::typedSetpoint() {
  const core::SetpointRange range = core::SetpointRangeOf(device_);
  auto typed = i18n::ParseTypedNumber(qt::StdStr(setpoint_->text()), {range.min, range.max, false});
  if (!typed) {
    // Refused where it was typed; the field keeps the text, and nothing goes out.
    ShowInputError(setpointError_, setpoint_, QStr(typed.error().message));
    return;
  }
  setpointError_->hide();
  const double v = *typed;
  // The accepted value is written back formatted, in the same form refreshControls shows.
  setpoint_->setText(QStr(i18n::FormatNumber(v)));
  // Nothing goes out when the value equals the device's setpoint and nothing is pending. With a
  // command pending, the typed value is requested anyway, so it replaces that command.
  if (auto now = core::SetpointOf(device_); now && *now == v && !pending_) return;
  request({device_.ID, std::string(action::kSetSetpoint), v, {}});
  flush();
}

void ControlPanel::stepSetpoint(int direction) {
  const core::SetpointRange range = core::SetpointRangeOf(device_);
  // The base value is the field's own reading, then the device's setpoint, then 20 clamped into
  // the range (a 5–15 range gives 15).
  std::optional<double> base = shownSetpoint();
  if (!base) base = core::SetpointOf(device_);
  if (!base) base = std::clamp(20.0, range.min, range.max);
  const double step = range.step > 0 ? range.step : 0.5;
  // Snaps to the step grid, then into the range, rounded to hundredths. With base 21.3, step 0.5
  // and +, 21.8/0.5 = 43.6 rounds to 44, giving 22.0. A step of 0 or less falls back to 0.5.
  double v = std::round((*base + direction * step) / step) * step;
  v = std::round(std::clamp(v, range.min, range.max) * 100) / 100;
  setpointError_->hide();
  setpoint_->setText(QStr(i18n::FormatNumber(v)));
  // At a range end the clamped value equals the base, e.g. 30 + 0.5 clamped back to 30. No flush
  // follows, so a held button sends at most one command per interval.
  if (v == *base) return;  // at the end of the range
  request({device_.ID, std::string(action::kSetSetpoint), v, {}});
}

void ControlPanel::ShowInputError(QLabel* where, QLineEdit* field, const QString& text) {
  where->setText(text);
  where->show();
  where->setAccessibleDescription(text);
  // Focus returns to the field with its text selected, so the next keystroke replaces the refused
  // text.
  field->setFocus();
  field->selectAll();
  look::Announce(where, text);
}

void ControlPanel::buildColor() {
  const std::string* mode = core::TextOf(device_.Metadata, meta::kColorMode);
  // No colour mode in the metadata is taken as "rgb". "white" and "cw" get only the white slider,
  // "rgbww" gets swatches and white, and any other mode gets swatches only.
  const std::string m = mode != nullptr ? *mode : "rgb";
  const bool hasColor = m != "white" && m != "cw";
  const bool hasWhite = m == "white" || m == "cw" || m == "rgbww";
  auto* v = static_cast<QVBoxLayout*>(layout());

  if (hasColor) {
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    int i = 0;
    for (const char* c : kSwatches) {
      auto* b = new QToolButton(this);
      const QString color = QString::fromLatin1(c);
      b->setObjectName(QStringLiteral("colorSwatch%1").arg(i));
      b->setFixedSize(32, 32);
      b->setFocusPolicy(Qt::StrongFocus);
      b->setAccessibleName(Tr("control.color") + QStringLiteral(" ") + color);
      b->setToolTip(color);
      SetSwatch(b, color);
      connect(b, &QToolButton::clicked, this, [this, color] {
        showColor(color);
        sendColor();
      });
      grid->addWidget(b, 0, i);
      ++i;
    }
    auto* more = new QPushButton(Tr("control.color.more"), this);
    more->setObjectName(QStringLiteral("colorMore"));
    more->setAutoDefault(false);
    connect(more, &QPushButton::clicked, this, [this] {
      // Not modal in a nested loop: the picker reports its choice when it closes.
      auto* picker = new QColorDialog(QColor(color_), this);
      picker->setAttribute(Qt::WA_DeleteOnClose);
      connect(picker, &QColorDialog::colorSelected, this, [this](const QColor& c) {
        showColor(c.name());
        sendColor();
      });
      picker->open();
    });
    auto* preview = new QToolButton(this);
    preview->setObjectName(QStringLiteral("colorPreview"));
    preview->setFixedSize(56, 32);
    preview->setFocusPolicy(Qt::NoFocus);
    preview_ = preview;
    auto* row = new QHBoxLayout;
    row->addWidget(preview);
    row->addWidget(more);
    row->addStretch(1);
    // The caption's buddy is the first swatch, the grid's first item.
    v->addWidget(Caption(Tr("control.color"), grid->itemAt(0)->widget(), this));
    v->addLayout(grid);
    v->addLayout(row);
  }

  brightness_ = PercentSlider(Tr("control.brightness"), "brightnessSlider", this);
  brightnessValue_ = new QLabel(this);
  brightnessValue_->setMinimumWidth(48);
  brightnessValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* row = new QHBoxLayout;
  row->addWidget(brightness_, 1);
  row->addWidget(brightnessValue_);
  v->addWidget(Caption(Tr("control.brightness"), brightness_, this));
  v->addLayout(row);
  // Dragging brightness resends the current colour with the new brightness.
  connect(brightness_, &QSlider::valueChanged, this, [this](int b) {
    brightnessValue_->setText(PercentText(b));
    brightness_->setAccessibleDescription(PercentText(b));
    sendColor();
  });
  connect(brightness_, &QSlider::sliderReleased, this, [this] { flush(); });

  if (hasWhite) {
    white_ = new QSlider(Qt::Horizontal, this);
    white_->setObjectName(QStringLiteral("whiteSlider"));
    white_->setRange(kWarmKelvin, kColdKelvin);
    white_->setSingleStep(100);
    white_->setPageStep(500);
    // Starts at 4000 K; refreshControls never sets this slider from the device.
    white_->setValue(4000);
    white_->setFocusPolicy(Qt::StrongFocus);
    white_->setAccessibleName(Tr("control.white"));
    v->addWidget(Caption(Tr("control.white"), white_, this));
    auto* whiteRow = new QHBoxLayout;
    auto* warm = new QLabel(Tr("control.warm"), this);
    auto* cool = new QLabel(Tr("control.cool"), this);
    warm->setObjectName(QStringLiteral("whiteWarm"));
    cool->setObjectName(QStringLiteral("whiteCool"));
    whiteRow->addWidget(warm);
    whiteRow->addWidget(white_, 1);
    whiteRow->addWidget(cool);
    v->addLayout(whiteRow);
    auto describe = [this](int k) {
      white_->setAccessibleDescription(
          QStringLiteral("%1 K (%2 – %3)").arg(k).arg(Tr("control.warm"), Tr("control.cool")));
    };
    describe(white_->value());
    connect(white_, &QSlider::valueChanged, this, [this, describe](int k) {
      describe(k);
      // A white change carries brightness and white_kelvin in Params and no Value, while sendColor
      // carries the colour as Value.
      DeviceCommand cmd{device_.ID, std::string(action::kSetColor), {}, {}};
      cmd.Params["brightness"] = int64_t{brightness_->value()};
      cmd.Params["white_kelvin"] = int64_t{k};
      request(std::move(cmd));
    });
    connect(white_, &QSlider::sliderReleased, this, [this] { flush(); });
  }
}

void ControlPanel::showColor(const QString& color) {
  color_ = color;
  if (preview_ != nullptr) {
    SetSwatch(preview_, color);
    preview_->setAccessibleName(Tr("control.color") + QStringLiteral(" ") + color);
    preview_->setToolTip(color);
  }
}

void ControlPanel::sendColor() {
  DeviceCommand cmd{device_.ID, std::string(action::kSetColor), {}, {}};
  // An empty colour is sent as white; without a brightness slider the brightness is 100.
  cmd.Value = qt::StdStr(color_.isEmpty() ? QStringLiteral("#ffffff") : color_);
  cmd.Params["brightness"] = int64_t{brightness_ != nullptr ? brightness_->value() : 100};
  request(std::move(cmd));
}

void ControlPanel::SetDevice(const Device& device) {
  device_ = device;
  refreshControls();
}

void ControlPanel::refreshControls() {
  // A control the user is moving, or one whose change is still to go out, keeps its value.
  const bool busy = pending_.has_value();
  const bool on = core::IsOn(device_);
  if (level_ != nullptr && !level_->isSliderDown() && !busy) {
    const bool blinds = core::ControlKindOf(device_) == ControlKind::Blinds;
    // Blinds show their position whatever IsOn says; a lamp that is off shows 0 whatever its
    // stored level.
    const int v = blinds || on ? core::LevelOf(device_) : 0;
    QSignalBlocker block(level_);
    level_->setValue(v);
    if (!levelValue_->hasFocus()) levelValue_->setText(QString::number(v));
    level_->setAccessibleDescription(PercentText(v));
  }
  if (levels_ != nullptr) {
    // When the device's index has no button (a hidden off level or an index out of range), the
    // checked one is cleared. An exclusive group refuses to uncheck its checked button, so
    // exclusivity is lifted for the moment.
    const int index = core::SelectorIndex(device_);
    if (QAbstractButton* b = levels_->button(index)) {
      b->setChecked(true);
    } else if (QAbstractButton* checked = levels_->checkedButton()) {
      levels_->setExclusive(false);
      checked->setChecked(false);
      levels_->setExclusive(true);
    }
    // A checked push button alone barely differs in the light theme: the current level is
    // filled like a primary button.
    for (QAbstractButton* b : levels_->buttons())
      look::SetImportance(b, b->isChecked() ? look::Importance::High : look::Importance::Medium);
  }
  // A field the user is typing in, or whose refused text is shown, keeps what it shows.
  if (setpoint_ != nullptr && !busy && !setpoint_->hasFocus() && setpointError_->isHidden()) {
    if (auto v = core::SetpointOf(device_)) setpoint_->setText(QStr(i18n::FormatNumber(*v)));
  }
  if (on_ != nullptr && !busy) refreshOnOff(on);
  if (brightness_ != nullptr && !brightness_->isSliderDown() && !busy) {
    const int v = on ? core::LevelOf(device_) : 0;
    QSignalBlocker block(brightness_);
    brightness_->setValue(v);
    brightnessValue_->setText(PercentText(v));
    brightness_->setAccessibleDescription(PercentText(v));
  }
  if (brightness_ != nullptr && !busy) {
    const std::string* c = core::TextOf(device_.Metadata, meta::kColor);
    auto normal = c != nullptr ? core::NormalColor(*c) : std::nullopt;
    // Only the preview follows the device's colour, and showColor sends nothing; a missing or
    // unreadable colour shows as white.
    showColor(normal ? QStr(*normal) : QStringLiteral("#ffffff"));
  }
}

void ControlPanel::keyPressEvent(QKeyEvent* e) {
  // Enter presses the focused button and is always consumed, so QDialog never uses it to press a
  // default button and close the panel; on a field nothing is pressed.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (auto* b = qobject_cast<QAbstractButton*>(focusWidget())) b->click();
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void ControlPanel::ShowError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  if (!text.isEmpty()) error_->setAccessibleDescription(text);
}

void ControlPanel::request(DeviceCommand cmd) {
  pending_ = std::move(cmd);
  // While any slider is held, commands wait for the timer, so dragging sends at most one per
  // interval.
  const bool dragging = (level_ != nullptr && level_->isSliderDown()) ||
                        (brightness_ != nullptr && brightness_->isSliderDown()) ||
                        (white_ != nullptr && white_->isSliderDown());
  // No send yet counts as a full interval ago, so the first request goes out at once.
  const qint64 since = lastSend_.isValid() ? lastSend_.elapsed() : kSendIntervalMs;
  if (!dragging && since >= kSendIntervalMs) {
    flush();
    return;
  }
  if (!pendingTimer_->isActive()) {
    // The wait is the rest of the interval, at least 1 ms: 100 ms after a send the timer is set
    // for 250 ms. A running timer is left as is, and pending_ holds only the newest command.
    pendingTimer_->start(static_cast<int>(std::max<qint64>(1, kSendIntervalMs - since)));
  }
}

void ControlPanel::flush() {
  // Stops the timer first, so a flush forced by a release or a typed value leaves no timeout to
  // fire again; pending_ is empty before send_ runs.
  pendingTimer_->stop();
  if (!pending_) return;
  DeviceCommand cmd = std::move(*pending_);
  pending_.reset();
  sendNow(cmd);
}

void ControlPanel::sendNow(const DeviceCommand& cmd) {
  // Every send, throttled or not, restarts the interval and clears the panel's error; an empty
  // Send still counts but sends nothing.
  lastSend_.start();
  ++sent_;
  ShowError({});
  if (send_) send_(cmd);
}

}  // namespace velmo::components
