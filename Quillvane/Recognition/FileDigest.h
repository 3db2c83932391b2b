#pragma once

#include <QByteArray>
#include <QCryptographicHash>

// What a complete download of a file must hash to.
struct FileDigest
{
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
    QByteArray hex; // lower case
};
