#pragma once
// The harmonic builder: composes a signal function call of the rule language from lists (the
// function, one or two harmonics, the signal, the units, the rule point and the direction),
// shows the text and a description in words. The rule editor inserts the text; the watch window
// keeps the request and evaluates it.
#include "rules/SignalManager.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;

class VERDIX_EXPORT TGarmInputDlg : public QDialog {
public:
    explicit TGarmInputDlg(QWidget *parent = nullptr);

    // Composes the text again from the enabled controls (after every change).
    void ComposeText();
    void GetRequest(TGarmRequest &request) const;
    // What a popup menu item of that tag selects; a tag outside every menu's range does nothing.
    void SelectByTag(int tag);
    QString Text() const;

    QListWidget *ListBoxFunc, *ListBox1Name, *ListBox1Val, *ListBox2Name, *ListBox2Val, *ListBoxSig, *ListBoxEdIzm,
        *ListBoxPoint, *NaprListBox;
    QDoubleSpinBox *GarmNomEdit1, *GarmNomEdit2;
    QLineEdit *EditResult;
    QLabel *LabelFunc, *LabelGarm1, *LabelName1, *LabelVal1, *LabelGarm2, *LabelName2, *LabelVal2, *LabelSig, *LabelEdIzm,
        *LabelPoint, *LabelNapr;

private:
    void UpdateEnabled();
    void AddPopup(QWidget *w, int firstTag, const QStringList &captions);
    bool composing_ = false;
};
