#pragma once
// Finding a child level by its display name in tests.
#include "archive/DBLevel.h"

#include <QString>

template <typename T>
T *Child(TDBLevel *parent, const QString &name)
{
    parent->EnsureChildren();
    for (int i = 0; i < parent->Children->Count(); ++i)
        if (parent->Children->Objects(i)->GetDisplayName() == name)
            return dynamic_cast<T *>(parent->Children->Objects(i));
    return nullptr;
}
