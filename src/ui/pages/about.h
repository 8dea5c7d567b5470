// The static page that presents the program, its features, its disclaimer and its links.
#pragma once

#include "ui/pages/page.h"

namespace velmo::ui {

class AboutPage : public BasePage {
 public:
  explicit AboutPage(QWidget* parent = nullptr);
};

std::shared_ptr<AboutPage> NewAboutPage(QWidget* parent = nullptr);

// Whether the platform is a phone or tablet (stacks rows vertically, picks normal cards).
bool IsMobile();

}  // namespace velmo::ui
