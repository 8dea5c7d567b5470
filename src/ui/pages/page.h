// What the navigation knows of a page: its content, title, kind and the moments it is shown,
// hidden and asked to refresh. BasePage answers every operation with plain defaults.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/footer_action.h"
#include "ui/page_kind.h"

namespace velmo::ui {

class Page {
 public:
  virtual ~Page() = default;
  virtual QWidget* Content() const = 0;
  virtual std::vector<FooterAction> GetFooterActions() const = 0;
  virtual QString GetPageTitle() const = 0;
  virtual PageKind Kind() const = 0;
  virtual void OnHide() = 0;
  virtual void OnShow() = 0;
  virtual void Refresh() = 0;
  virtual QString Title() const = 0;
};

class BasePage : public Page {
 public:
  BasePage(QString title, QWidget* content, std::vector<FooterAction> actions, PageKind kind)
      : title_(std::move(title)),
        content_(content),
        footerActions_(std::move(actions)),
        kind_(kind) {}

  QWidget* Content() const override { return content_; }
  std::vector<FooterAction> GetFooterActions() const override { return footerActions_; }
  QString GetPageTitle() const override { return title_; }
  PageKind Kind() const override { return kind_; }
  void OnHide() override {}
  void OnShow() override {}
  void Refresh() override;
  QString Title() const override { return title_; }
  void SetFooterActions(std::vector<FooterAction> actions) { footerActions_ = std::move(actions); }

 protected:
  void SetContent(QWidget* content) { content_ = content; }

 private:
  QString title_;
  QWidget* content_;
  std::vector<FooterAction> footerActions_;
  PageKind kind_;
};

using PagePtr = std::shared_ptr<Page>;

}  // namespace velmo::ui
