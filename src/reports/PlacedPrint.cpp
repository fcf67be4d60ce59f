/*
 * Lets the user place a drawing on a page model, then builds the report for that place and prints
 * or previews it. The layout window's modal result drives a loop: 1 prints and leaves, 3 previews
 * and shows the window again, any other value leaves without output. The thumbnail and the report
 * read their placement from the same window, so both work from the same fractions of the page
 * body.
 */
#include "reports/PlacedPrint.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "reports/GraphPrint.h"
#include "widgets/WidgetSeam.h"

#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace {

// The inside of the layout window's graph frame: the drawing at the frame's present place.
class TPlacementThumbnail : public QWidget {
public:
    TPlacementThumbnail(TPrintPosSetupForm *form, std::function<void(QPainter &, const QRectF &, const QRectF &)> draw)
        : form_(form), draw_(std::move(draw))
    {
        // Each paint starts by filling the whole rectangle white, so Qt need not clear the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!draw_ || width() < 4 || height() < 4)
            return;
        double left = 0, top = 0, w = 1, h = 1;
        QString caption;
        form_->GetPlacement(left, top, w, h, caption, 255);
        p.setRenderHint(QPainter::Antialiasing);
        // An exception must not travel through Qt's event dispatch: a failing drawing is logged
        // and the frame stays as far as it got.
        try {
            draw_(p, QRectF(rect()), QRectF(left, top, w, h));
        } catch (...) {
            LogCaught("print layout thumbnail");
        }
    }

private:
    TPrintPosSetupForm *form_;
    std::function<void(QPainter &, const QRectF &, const QRectF &)> draw_;
};

}  // namespace

void RunPlacedPrint(QWidget *owner, TPageReport &report, const TPlacedPrintJob &job)
{
    TPrintPosSetupForm layout(owner);
    QRectF body;
    {
        // This printer serves to measure the body and is gone before the layout window opens.
        QPrinter probe(QPrinter::HighResolution);
        SetupDefaultPrinter(probe);
        body = report.BodyRect(probe);
    }
    // The lower bounds keep the aspect above zero and the division defined for a body without
    // height.
    layout.SetPage(std::max(1e-3, job.Aspect), body.width() / std::max(1.0, body.height()));
    if (layout.GraphWindow && job.Thumbnail) {
        // Fetched before the swap, since widget() gives the new thumbnail afterwards; setWidget
        // does not delete the old contents.
        QWidget *before = layout.GraphWindow->widget();
        layout.GraphWindow->setWidget(new TPlacementThumbnail(&layout, job.Thumbnail));
        delete before;
    }
    for (;;) {
        const int r = ExecModal(layout);
        if (r != 1 && r != 3)
            break;
        double left = 0, top = 0, width = 1, height = 1;
        QString caption;
        layout.GetPlacement(left, top, width, height, caption, 255);
        try {
            // The same report object comes in on every round and nothing here empties it, so Build
            // has to start from a cleared report itself.
            job.Build(report, QRectF(left, top, width, height), caption);
            if (r == 1) {
                if (report.Print(owner) == TPageReport::TPrintOutcome::Failed)
                    ShowMsgDlg(QString::fromUtf8("Ошибка печати: страница не напечатана."), mtError, mbOK);
            } else {
                report.Preview(owner, job.PreviewCaption);
            }
        } catch (...) {
            LogCaught(job.LogName.c_str());
        }
        // A print ends the loop even when it failed or threw; a preview that threw returns to the
        // layout window.
        if (r == 1)
            break;
    }
}
