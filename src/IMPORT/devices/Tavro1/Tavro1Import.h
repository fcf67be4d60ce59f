#pragma once
// The Tavro-1 (device kind 200) record: a device memory image received over the link (the
// container starts at file byte 9), decoded into one imported record per usable channel.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/link/LinkParams.h"

#include <QString>
#include <span>

constexpr std::uint32_t kTavro1DeviceKind = 200;
constexpr int kTavro1ImageOffset = 9;
constexpr int kTavro1DescriptionSize = 512;

// Decodes the image in bytes (the received file's content) into records appended to list,
// titled with title or, when it is empty, by record number, channel kind and units. False,
// with nothing appended, when the image fails any check.
bool DecodeTavro1Records(std::span<const std::uint8_t> bytes, TImportZamerList &list, const QString &title = {});
// The same from an open file's range: length 0 is the rest of the file.
bool ImportTavro1Records(const QString &fileName, qint64 start, qint64 length, TImportZamerList &list,
                         const QString &title = {});
// The import callback of kind 200: decodes the named file into *list and deletes the file;
// 1 on success, 0 when there is no list, no file, or the image is not usable.
TLinkImportCallback MakeTavro1ImportCallback(TImportZamerList *list);
