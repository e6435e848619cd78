#pragma once

#include <QString>

// Facts about this installation of the application.
namespace PackageInfo {

// A random identifier made once per installation and kept in
// data/installId; the same text for the life of the installation.
QString installId();

} // namespace PackageInfo
