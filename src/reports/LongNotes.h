#pragma once
// The long note of a measurement (block 6 of its file) or of a station or machine unit (the
// text file "lnotes.txt" in its folder), edited in a plain text window.
#include <QDialog>

class QPlainTextEdit;
class TDBLevel;

class TFormEditLongNotes : public QDialog {
public:
    explicit TFormEditLongNotes(QWidget *owner = nullptr);
    QPlainTextEdit *MemoNotes;
};

// Edits the measurement's long note; errors reading the measurement file go to the caller. A save
// that fails tells the user why and shows the text again.
void EditZamerLongNotes(TDBLevel *zamer);
// Edits "lnotes.txt" of a station or machine unit; a missing file starts empty. A save that fails
// keeps the old file, tells the user why and shows the text again.
void EditLevelLongNotes(TDBLevel *level);
