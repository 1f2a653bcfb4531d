// list: the catalogue as the window's table shows it, after a scan of each
// repository given.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "core/Session.h"
#include "rules/package.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>

namespace cli {
namespace {

// lupdate files the texts of tr() calls in the namespace under "cli".
QString tr(const char *text) {
    return QCoreApplication::translate("cli", text);
}

// The status for programs, the same in every language.
QString statusName(CatalogueModel::Status status) {
    switch (status) {
    case CatalogueModel::Status::Flashed:
        return QStringLiteral("flashed");
    case CatalogueModel::Status::Loading:
        return QStringLiteral("loading");
    case CatalogueModel::Status::Cached:
        return QStringLiteral("cached");
    case CatalogueModel::Status::Failed:
        return QStringLiteral("failed");
    case CatalogueModel::Status::None:
        break;
    }
    return QString();
}

// Scans the repository; why it failed, if it did.
std::optional<QString> scanned(Session &session, const QString &repository) {
    std::optional<QString> failure;
    QEventLoop loop;
    QObject::connect(&session.scan(), &RepositoryScan::finished, &loop,
                     [&](const QString &, const std::optional<QString> &error) {
                         failure = error;
                         loop.quit();
                     });
    session.scan().start(repository);
    loop.exec();
    return failure;
}

void reportRow(CatalogueModel &model, int row, Report &report) {
    const QString identifier = model.packageAt(row).value_or(QString());
    QStringList cells;
    for (const char *column : {"status", "package", "date", "size"})
        cells << model.tableViewObjectValue(QLatin1String(column), row).value_or(QString());
    const CatalogueModel::Status status = model.statusOf(identifier);
    report.row(cells.join(QLatin1Char('\t')) + QLatin1Char('\t') + identifier,
               {{QStringLiteral("type"), QStringLiteral("image")},
                {QStringLiteral("status"), statusName(status)},
                {QStringLiteral("package"), cells.at(1)},
                {QStringLiteral("date"), cells.at(2)},
                {QStringLiteral("size"), cells.at(3)},
                {QStringLiteral("identifier"), identifier},
                {QStringLiteral("cached"), status == CatalogueModel::Status::Cached ||
                                               status == CatalogueModel::Status::Flashed}});
}

} // namespace

int listImages(const Arguments &arguments, platform::Services &services, Report &report) {
    // Nothing is written: a signal may end the command where it is.
    Session session(services);
    session.start();
    for (const QString &repository : arguments.operands) {
        if (!package::isRepositoryURL(repository))
            return report.finish(
                Usage,
                tr("the repository must be an http:// or https:// URL: '%1'").arg(repository),
                {{QStringLiteral("failure"), QStringLiteral("usage")}});
        if (const std::optional<QString> error = scanned(session, repository))
            return report.finish(Failed, tr("can't access %1 due to %2").arg(repository, *error),
                                 {{QStringLiteral("failure"), QStringLiteral("scan")}});
    }
    const partitions::Partition *partition = arguments.partition;
    // The table of the one repository given, as after its Refresh; with none
    // or several, every image, as "All known" shows them.
    const QString repository =
        arguments.operands.size() == 1 ? arguments.operands.first() : QString();
    CatalogueModel &model = session.model();
    model.setFilterSource([partition, repository] {
        return CatalogueModel::Filter{partition ? std::optional<int>(partition->tag) : std::nullopt,
                                      partition ? QLatin1String(partition->title) : QString(),
                                      repository};
    });
    model.filter();
    const int rows = model.numberOfRowsInTableView();
    for (int row = 0; row < rows; ++row)
        reportRow(model, row, report);
    return report.finish(Done, QString(), {{QStringLiteral("images"), rows}});
}

} // namespace cli
