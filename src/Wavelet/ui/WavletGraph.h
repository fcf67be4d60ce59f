#pragma once
// The x/y plot of the section windows: one curve from a data callback over equally spaced
// points, labelled axes, a dotted grid, a red cursor line with its read-out at the top; the
// left mouse button moves the cursor and tells the owner.
#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>

class TGraphImage : public QWidget {
public:
    explicit TGraphImage(QWidget *parent = nullptr);

    void SetMargins(int left, int top, int bottom, int right);
    void SetAxes(const QString &xUnits, const QString &yUnits, double xMin, double xMax, double yMin, double yMax);
    void SetData(std::function<long double(int point)> data, int count);
    void SetCursor(int point) { cursor_ = point; }
    int Cursor() const { return cursor_; }
    void Redraw();
    // The read-out line of the cursor ("X=... , Y=..."); empty without data.
    QString ReadOut() const;
    const QImage &Image() const { return image_; }
    // Moves the cursor as the left button at x, y does: false outside the plot area.
    bool MouseAt(int x, int y);

    std::function<void(int cx)> OnCursorCX;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int left_ = 25, right_ = 10, top_ = 10, bottom_ = 10;
    double pointScale_ = 0, xTickScale_ = 0, yPlotScale_ = 0, yTickScale_ = 0;
    int cursor_ = 1, count_ = 0;
    double xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1;
    QString xUnits_, yUnits_;
    int yDivisions_ = 5;
    std::function<long double(int)> data_;
    QImage image_;
    void Scales();
};

// A section window: one graph filling it, floating above the tool's window.
class TSectionDlg : public QDialog {
public:
    TSectionDlg(QWidget *owner, int caption);
    TGraphImage *Image;
};
