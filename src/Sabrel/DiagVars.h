#pragma once
// The work record of the bearing diagnosis: the recording and envelope settings, the diagnostic
// thresholds and weights, the measurement values and the signal handles that the steps of one
// diagnosis hand to each other; the result of one signal and the report header. No widgets.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A block of samples, one Double each; empty stands for a zero handle.
using TSampleBlock = std::vector<double>;

// The recording part of the work block, also kept as read from the settings file.
struct TRecording {
    std::int32_t AllX = 0;   // samples of each signal
    double dX = 0;           // sampling interval, s
    std::uint8_t Usred = 0;
    std::int32_t DatR = 0, DatO = 0;  // radial and axial sensor
    double SensR = 0, SensO = 0;      // their sensitivities
    std::shared_ptr<TSampleBlock> SigR, SigO;
    double ShaftFreq = 0;    // Hz
};

struct TWorkBlock : TRecording {
    TRecording WorkDefaults;  // as read from the settings file
    QString Marka;            // at most 15 characters
};

struct TEnvSettings {
    std::uint8_t Polosa = 0;  // 0 one octave, 1 half, 2 a third
    QString MinFreq;          // low band edge, Hz, as text; "0" automatic
    std::uint8_t Sposob = 0;  // detection method 0..3
    std::int16_t MaxFreqOgib = 0;
    bool AutoSearch = false;
};

struct TDiagSettings {
    std::uint8_t Polosa = 5;
    std::int16_t CommonDefault = 100;
    std::int16_t BPFO = 100, BPFI = 100, BSF = 100, FTF = 100;
    std::uint8_t NoLimitResurs = 75;
    std::uint8_t LimitResurs = 50;
    double NulDb_M_C2 = 0.0003;   // 0 dB of acceleration, m/s2 (x 1000 once read from the file)
    std::uint8_t Diagnoz = 31;
    std::uint16_t YelDbSKZ = 104, RedDbSKZ = 108;
    std::uint16_t YelPolos1 = 86, RedPolos1 = 90;
    std::uint16_t YelPolos2 = 96, RedPolos2 = 100;
    std::uint16_t YelPolos3 = 104, RedPolos3 = 108;
    std::int32_t FonDb = 0;
    double MinAmpl_m_c2 = 0.4;    // m/s2 (x 1000 once read from the file)
    double VesMax = 0, VesOgb = 0.74, VesZaz = 2.0, VesExc = 0.74;
    std::array<double, 4> VesDb{0.37, 0.76, 0.76, 0.37};
    std::uint16_t YelExcess = 80, RedExcess = 120;
    std::uint8_t YelZone = 20;
};

struct TZamerWork {
    QString Marka;
    std::int32_t FirstIndex = 0, LastIndex = 0;
    double Dt = 0, Speed = 0;
    QString Remark;
    std::array<std::shared_ptr<TSampleBlock>, 3> DirBuf2;
    double DateTime = 0;
};

class TACPVars {
public:
    TACPVars() = default;
    // The signal blocks are shared: destroying the record frees none of them while an owner
    // still holds them; the entries clear them first.
    TWorkBlock Work;
    std::int32_t FirstSample = 0;
    std::int32_t LastSample = 0;
    double Dt = 0;
    double ShaftFreq = 0;
    QString Remark;  // at most 17 characters
    std::array<std::shared_ptr<TSampleBlock>, 3> DirBuf;
    double MeasDateTime = 0;
    TZamerWork ZamerRec;
    TEnvSettings Env, EnvDefaults;
    QString String1, String2, String3;  // at most 40 characters each
    std::uint8_t Type = 0;
    bool BadDiag = false;
    TDiagSettings DiagSettings;

    void ClearSignals();
};

// The result of the main pass for one signal.
struct TBearingDiagResult {
    double VRms = 0;
    std::array<std::uint16_t, 4> Band{};  // low byte acceleration dB, high byte velocity dB
    std::int32_t Kurtosis = 0;            // excess in hundredths
    std::array<double, 16> Defect{};      // [1..15]
};

class TParamRep {
public:
    QString StanName, CehName, PodrName, AgrName;
    std::uint8_t PointNo = 0;
};

// The one work record while an entry runs (null between entries).
extern std::unique_ptr<TACPVars> DiagVars;
extern std::array<TBearingDiagResult, 2> DiagResult;
extern std::unique_ptr<TParamRep> ParamRep;
extern std::int32_t DiagState;
extern std::int32_t DiagKurtosis;
