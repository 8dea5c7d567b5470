// A thin horizontal line between sections, in the theme's separator colour.
#pragma once

#include <QWidget>

namespace velmo::look {

class SeparatorLine final : public QWidget {
 public:
  explicit SeparatorLine(QWidget* parent = nullptr);

 protected:
  // The colour is read when painted, so that the line follows theme changes.
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace velmo::look
