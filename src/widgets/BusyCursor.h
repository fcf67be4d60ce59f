#pragma once
// The hourglass over a piece of work: set while the object lives, restored when it goes, also
// when the work ends by an exception. Nested ones stack.
#include <QApplication>

struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};
