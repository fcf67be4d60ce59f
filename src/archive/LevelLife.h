#pragma once
// Tells whether a level still exists: attached as a view, it hears the level's destruction. Long
// work that lets pending events run (conversions, the diagnosis loader) holds one for every level
// an event could delete, and stops without touching a level that went away.
#include "archive/DBLevel.h"
#include "archive/LevelTypes.h"

class TLevelLife : public TLevelView {
public:
    explicit TLevelLife(TDBLevel *level) : level_(level)
    {
        if (level_)
            level_->AttachView(this);
    }
    ~TLevelLife() override
    {
        if (level_)
            level_->DetachView(this);
    }
    TLevelLife(const TLevelLife &) = delete;
    TLevelLife &operator=(const TLevelLife &) = delete;

    bool Alive() const { return level_ != nullptr; }

    bool LevelNotify(TDBLevel *level, int event, void *) override
    {
        if (event != evDestroyed || level != level_)
            return false;
        level_->DetachView(this);
        level_ = nullptr;
        return true;
    }

private:
    TDBLevel *level_;
};
