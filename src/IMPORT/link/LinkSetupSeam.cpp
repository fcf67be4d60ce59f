/*
 * Carries link settings to the port settings dialog and back as a map of named fields.
 * RunInterfaceSetup packs the record, runs the request and unpacks the result only after OK, so a
 * cancelled dialog leaves the record as it was.
 */
#include "IMPORT/link/LinkSetupSeam.h"

#include "platform/DialogSeam.h"

QVariantMap LinkParamsToFields(const TLinkParams &p)
{
    // BaudRate travels as the speed code, not as the index used in LINK.INI. The keys must match
    // those read in LinkParamsFromFields.
    return {{QStringLiteral("Status"), int(p.Status)},         {QStringLiteral("ComPort"), int(p.ComPort)},
            {QStringLiteral("BaudRate"), int(p.BaudRate)},     {QStringLiteral("LptPort"), p.LptPort},
            {QStringLiteral("LptDosDriver"), p.LptDosDriver != 0}, {QStringLiteral("RepeatCount"), p.RepeatCount},
            {QStringLiteral("IP"), p.IP},                      {QStringLiteral("EthernetPort"), p.EthernetPort},
            {QStringLiteral("FlashDir"), p.FlashDir}};
}

void LinkParamsFromFields(const QVariantMap &f, TLinkParams &p)
{
    // Each current value serves as the fallback, so a field missing from the map keeps its
    // setting. Members without a field, such as Import, ComDevices and the timeouts, are left
    // untouched.
    p.Status = std::uint8_t(f.value(QStringLiteral("Status"), p.Status).toInt());
    p.ComPort = std::uint8_t(f.value(QStringLiteral("ComPort"), p.ComPort).toInt());
    p.BaudRate = std::uint8_t(f.value(QStringLiteral("BaudRate"), p.BaudRate).toInt());
    p.LptPort = f.value(QStringLiteral("LptPort"), p.LptPort).toInt();
    p.LptDosDriver = f.value(QStringLiteral("LptDosDriver"), p.LptDosDriver != 0).toBool() ? 1 : 0;
    p.RepeatCount = f.value(QStringLiteral("RepeatCount"), p.RepeatCount).toInt();
    p.IP = f.value(QStringLiteral("IP"), p.IP).toString();
    p.EthernetPort = f.value(QStringLiteral("EthernetPort"), p.EthernetPort).toInt();
    p.FlashDir = f.value(QStringLiteral("FlashDir"), p.FlashDir).toString();
}

bool RunInterfaceSetup(TLinkParams &params)
{
    TDialogRequest r{QStringLiteral("InterfaceSetup"), LinkParamsToFields(params)};
    if (RunDialog(r) != mrOk)
        return false;
    LinkParamsFromFields(r.Fields, params);
    return true;
}
