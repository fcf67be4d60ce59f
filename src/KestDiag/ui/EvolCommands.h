#pragma once
// The machine command "Диагностика (эволюция)": the evolution window over the machine's marked
// measurements (all of them when the machine itself is marked).
class TDBLevel;

// Tells the user when nothing is marked; otherwise opens the window and shows it when the
// passport has more than one point. Errors end the command (they go to the log).
void ShowEvolution(TDBLevel *level);

// Fills the archive's entry of the command.
void InstallEvolutionWindows();
