#pragma once
// The port settings dialog reached from code without widgets: the request "InterfaceSetup"
// carries the editable fields of a TLinkParams in and out (the GUI registers the dialog,
// tests script it).
#include "IMPORT/link/LinkParams.h"

#include <QVariantMap>

QVariantMap LinkParamsToFields(const TLinkParams &params);
void LinkParamsFromFields(const QVariantMap &fields, TLinkParams &params);
// Shows the dialog filled from params; on OK stores its fields back into params and answers true.
bool RunInterfaceSetup(TLinkParams &params);
