// The one question asked before a dangerous or protected command: it names the action and the
// device, and holds the passcode field when the server protects the device. Answering does not
// close it while a passcode is being tried: the controller says how the command ended, and a
// refused passcode leaves the dialog open to try again.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo::components {

class ConfirmDialog : public QDialog {
  Q_OBJECT

 public:
  // `question` names what will happen ("Open “Cancello”?"); `deviceName` is said beside the
  // passcode field when `passcode` asks for one.
  ConfirmDialog(QWidget* parent, const QString& question, const QString& deviceName, bool passcode);

  bool asksPasscode() const { return passcode_ != nullptr; }
  QString question() const;
  // A newer command for the same device replaces the question.
  void SetQuestion(const QString& question);
  // The command is on its way: nothing can be pressed until it ends.
  void SetBusy(bool busy);
  bool busy() const { return busy_; }
  // The command went (or cannot go): the question is over and closes.
  void Finish();
  // The passcode was refused: said in place, the field emptied and focused for another try.
  void ShowRetry(const QString& text);

  void accept() override;
  void reject() override;

 signals:
  // The user said yes (with the passcode typed, empty when none is asked).
  void confirmed(const QString& passcode);

 private:
  QLabel* question_ = nullptr;
  QLineEdit* passcode_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool busy_ = false;
};

}  // namespace velmo::components
