/*
 * Reads every readable file of a resource folder into a map, keyed by the file name without its
 * suffixes and holding the trimmed text.
 */
#include "look/svg_templates.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace velmo::look {

SvgTemplates ReadSvgTemplates(const QString& folder) {
  SvgTemplates out;
  QDirIterator it(folder);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    out.byName.emplace(QFileInfo(file).completeBaseName().toStdString(),
                       file.readAll().trimmed().toStdString());
  }
  // The names are views into the map's key strings; map nodes keep their addresses when the map is
  // returned, so the views stay valid.
  for (const auto& [name, svg] : out.byName)
    out.names.push_back(name);
  return out;
}

}  // namespace velmo::look
