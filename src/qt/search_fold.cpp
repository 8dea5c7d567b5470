/*
 * Builds the text the device search compares. SearchKey joins the name, the type (underscores as
 * spaces) and the state text with newlines, then folds the result. FoldForSearch decomposes to
 * NFKD, drops combining marks, turns separators into plain spaces, spells out a few letters and
 * case-folds. For example, "Ærø Café" becomes "aero cafe": Æ gives "ae", ø gives "o", and é splits
 * into e plus a dropped mark.
 */
#include "qt/search_fold.h"

#include "models/device_text.h"

namespace velmo::qt {

QString SearchKey(const core::Device& d) {
  // The name first: ordering by name compares these keys.
  QString key = QString::fromStdString(d.Name);
  // A newline is not a separator category, so it survives folding and keeps the fields apart.
  key += u'\n';
  key += QString::fromStdString(d.Type).replace(u'_', u' ');
  key += u'\n';
  key += QString::fromStdString(core::DeviceStateText(d));
  return FoldForSearch(key);
}

std::vector<QString> SearchKeys(const std::vector<core::Device>& devices) {
  std::vector<QString> keys;
  keys.reserve(devices.size());
  for (const core::Device& d : devices)
    keys.push_back(SearchKey(d));
  return keys;
}

QString FoldForSearch(QStringView text) {
  // NFKD splits accented letters into a base letter and marks, and turns ligatures and full-width
  // forms into plain letters for the loop below.
  const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    switch (c.category()) {
      case QChar::Mark_NonSpacing:
      case QChar::Mark_SpacingCombining:
      case QChar::Mark_Enclosing:
        continue;
      // Any Unicode space, line or paragraph separator becomes an ordinary space.
      case QChar::Separator_Space:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
        out += u' ';
        continue;
      default:
        break;
    }
    switch (c.unicode()) {
      // Letters Unicode does not decompose into a base letter and a mark.
      case u'ß':
        out += u"ss";
        break;
      case u'æ':
      case u'Æ':
        out += u"ae";
        break;
      case u'œ':
      case u'Œ':
        out += u"oe";
        break;
      case u'ø':
      case u'Ø':
        out += u'o';
        break;
      case u'đ':
      case u'Đ':
        out += u'd';
        break;
      case u'ł':
      case u'Ł':
        out += u'l';
        break;
      default:
        out += c;
    }
  }
  // Case folding runs once, on the whole mapped text, so the spelled-out capitals end up folded as
  // well.
  return out.toCaseFolded();
}

}  // namespace velmo::qt
