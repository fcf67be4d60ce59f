#pragma once
// One drawing the user places on a page and prints or previews: the page layout window, whose
// graph frame shows the drawing as it will stand, then the report the caller builds for the
// chosen place. Print ends the loop; each preview comes back to the layout window.
#include "reports/PageReport.h"

#include <QRectF>
#include <QString>
#include <functional>
#include <string>

class QPainter;
class QWidget;

struct TPlacedPrintJob {
    // Width / height of the drawing, for the frame's first shape on the page model.
    double Aspect = 1;
    // Builds the report for the placement (fractions of the page body) and the caption.
    std::function<void(TPageReport &report, const QRectF &placement, const QString &caption)> Build;
    // Draws the frame's thumbnail into box for the placement the frame has now.
    std::function<void(QPainter &painter, const QRectF &box, const QRectF &placement)> Thumbnail;
    // The preview window's caption.
    QString PreviewCaption;
    // What the log calls this print when it fails.
    std::string LogName = "placed print";
};

// Runs the layout window and prints or previews the report the job builds (the report's page
// set-up, such as its orientation, is the caller's). A page that could not be printed is told.
void RunPlacedPrint(QWidget *owner, TPageReport &report, const TPlacedPrintJob &job);
