// An action a page offers in the footer while it is on screen.
#pragma once

#include <QString>

#include <functional>

namespace velmo::ui {

struct FooterAction {
  QString Label;
  QString Icon;  // text put in front of the label
  std::function<void()> OnTapped;
};

}  // namespace velmo::ui
