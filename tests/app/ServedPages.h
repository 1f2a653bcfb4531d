// Answers of the tests' HTTP server that several window tests serve: a plain
// body, and an nginx-style listing of names in a folder.
#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QStringList>

inline qf_test::HttpResponse body(const QByteArray &data) {
    qf_test::HttpResponse response;
    response.body = data.toStdString();
    return response;
}

inline qf_test::HttpResponse listing(const QStringList &names) {
    QByteArray page = "<html><body><pre>\n";
    for (const QString &name : names)
        page +=
            "<a href=\"" + name.toUtf8() + "\">" + name.toUtf8() + "</a> 17-Aug-2007 12:34  1K\n";
    return body(page + "</pre></body></html>\n");
}
