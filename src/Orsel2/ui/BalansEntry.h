#pragma once
// The entries of field balancing from the archive tree and its controller: each entry builds one
// balancing context (the model BalansData and the controller Inspecktor) on the level whose
// command was chosen, runs one mode in it, frees it and tells the tree whether the archive under
// the machine unit changed. Everything runs on the GUI thread; every window is modal.
#include <QString>
#include <cstdint>
#include <functional>

class TDBLevel;
class TZamerDBLevel;
class QWidget;
struct TBalansRaschet;

// The report windows of a calculation, installed by the reports layer; empty until then.
struct TBalansReports {
    // The report kind of a calculation with a final run: 1 extended, 3 standard, 4 rotor card.
    std::function<int(QWidget *owner)> ChooseReport;
    // Shows report kind (1, 3 or 4) of a copy of the calculation.
    std::function<void(QWidget *owner, const TBalansRaschet &raschet, int kind)> PrintReport;
};
extern TBalansReports BalansReports;

class TInspecktor {
public:
    // The protocol list of the model's machine unit; 1 when a protocol was chosen or made.
    int SelectProtokol(QWidget *owner);
    // The protocol dialog creating a new protocol in dir (the model's folder when empty); its
    // modal result.
    int NewProtokol(QWidget *owner, const QString &dir);
    // The protocol dialog viewing the protocol file name of dir; the model's own protocol, name
    // and folder are in place again afterwards.
    void ViewProtokol(QWidget *owner, const QString &dir, const QString &name);
    // The calculation list of the model's machine unit; the chosen file read into r (a record of
    // the caller's; the model's calculation and rotor data stay as they are). False when the list
    // was cancelled or the file could not be read (the user is told).
    bool ChooseRaschet(QWidget *owner, TBalansRaschet &r);
    // The report of a calculation: the kind chosen when it has a final run, else the standard
    // one; the rotor card only for a one-rotor scheme (the scheme byte of the calculation's own
    // head, so that it holds for a calculation opened without its protocol).
    void ShowRaschetReport(QWidget *owner, const TBalansRaschet &r);
    // The coefficients of the model's calculation by hand; the dialog's modal result.
    int EditKoeff(QWidget *owner);
    // The harmonics dialog viewing the measurement's directions, or (none) taking harmonics typed
    // in for the protocol's point-direction pairs; the measurement it saved, none when nothing
    // was saved. A measurement without a rotation frequency is refused with a message.
    TZamerDBLevel *InputGarm(QWidget *owner, TZamerDBLevel *zamer);
};

// The controller of the open balancing context; none outside one.
extern TInspecktor *Inspecktor;

// Makes the model of the level and the controller (an existing one is kept).
void CreateBalansObjects(TDBLevel *level);
void FreeBalansObjects();
// Runs a mode in the open context and returns the model's tree-changed flag: 1 and 2 the main
// window (after the protocol list when the model has no protocol), 3 the main window showing the
// model's calculation on its results page, 4 views the model's protocol, 5 creates a new protocol.
std::uint8_t RunBalansMode(int mode);

// The machine unit's "Новый протокол балансировки" and the protocol level's "Просмотр протокола
// балансировки"; true when the tree under the machine unit must be refreshed.
bool NewBalansProtokol(TDBLevel *level);
bool ViewBalansProtokol(TDBLevel *level);
// The machine unit's "Экспертная система" and the protocol level's default command: the main window.
bool RunBalansExpert(TDBLevel *level);
bool OpenBalansProtokol(TDBLevel *level);
// The calculation level's "Просмотр расчета": "Невозможно просмотреть расчет" and false when its
// file could not be read, else mode 3.
bool ViewBalansRaschet(TDBLevel *level);

// Installs the balancing levels and the entries whose windows exist.
void InstallBalansWindows();
