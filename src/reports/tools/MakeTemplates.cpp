// Writes the report templates of our own into a folder (the default settings folder ships them):
//   KeltorTemplates <folder>
#include "reports/ReportTemplates.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: KeltorTemplates <folder>\n");
        return 2;
    }
    QString error;
    if (!WriteReportTemplates(QString::fromLocal8Bit(argv[1]), error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
