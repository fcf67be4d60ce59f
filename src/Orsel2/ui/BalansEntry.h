#pragma once
// The entries of field balancing from the archive tree and its controller: each entry builds one
// balancing context (the model BalansData and the controller Inspecktor) on the level whose
// command was chosen, runs one mode in it, frees it and tells the tree whether the archive under
// the machine unit changed. Everything runs on the GUI thread; every window is modal.
#include <QString>
#include <cstdint>

class TDBLevel;
class QWidget;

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
};

// The controller of the open balancing context; none outside one.
extern TInspecktor *Inspecktor;

// Makes the model of the level and the controller (an existing one is kept).
void CreateBalansObjects(TDBLevel *level);
void FreeBalansObjects();
// Runs a mode in the open context and returns the model's tree-changed flag: 1 and 2 the main
// window (after the protocol list when the model has no protocol), 4 views the model's protocol,
// 5 creates a new protocol.
std::uint8_t RunBalansMode(int mode);

// The machine unit's "Новый протокол балансировки" and the protocol level's "Просмотр протокола
// балансировки"; true when the tree under the machine unit must be refreshed.
bool NewBalansProtokol(TDBLevel *level);
bool ViewBalansProtokol(TDBLevel *level);
// The machine unit's "Экспертная система" and the protocol level's default command: the main window.
bool RunBalansExpert(TDBLevel *level);
bool OpenBalansProtokol(TDBLevel *level);

// Installs the balancing levels and the entries whose windows exist.
void InstallBalansWindows();
