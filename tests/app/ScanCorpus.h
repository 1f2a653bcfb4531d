// The pages of tests/app/scan_corpus: each NAME.html, and for a page captured
// from a real server, the status line and headers it came with, in
// NAME.headers (see scan_corpus/CAPTURED.md).
#pragma once

#include "rules/page_decoder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace scan_corpus {

inline QByteArray bytes(const QString &file) {
    QFile page(QStringLiteral(QF_SCAN_CORPUS "/") + file);
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

// The value of the page's captured Content-Type header; empty for a page
// that was not captured with its headers.
inline QByteArray contentType(const QString &file) {
    QString headers = file;
    headers.replace(QStringLiteral(".html"), QStringLiteral(".headers"));
    for (const QByteArray &line : bytes(headers).split('\n')) {
        if (line.toLower().startsWith("content-type:"))
            return line.mid(13).trimmed();
    }
    return {};
}

// The page as the fetch reads it, in the charset its headers or its <meta>
// declare; invalid bytes become replacement characters.
inline QString text(const QString &file) {
    PageDecoder decoder(contentType(file));
    QString page = decoder.decode(bytes(file));
    return page += decoder.finish();
}

} // namespace scan_corpus
