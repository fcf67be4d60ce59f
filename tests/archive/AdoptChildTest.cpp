// A level made by a command enters the tree through AdoptChild: placed and owned by its parent,
// or destroyed and the refusal logged, never leaked and never owned twice.
#include "archive/PathLevels.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

class TCountedLevel : public TDBLevel {
public:
    TCountedLevel(TDBLevel *parent, int &alive) : TDBLevel(parent), alive_(alive) { ++alive_; }
    ~TCountedLevel() override { --alive_; }

private:
    int &alive_;
};

// A parent whose child list cannot be read: it refuses every child.
class TRefusingLevel : public TDBLevel {
public:
    TRefusingLevel() : TDBLevel(nullptr) {}
    void EnsureChildren() override { throw std::runtime_error("the folder cannot be listed"); }
};

TEST(AdoptChild, APlacedChildIsOwnedByItsParentAndARefusedOneIsDestroyed)
{
    int alive = 0;
    {
        TDBLevel root(nullptr);
        TDBLevel *placed = AdoptChild(&root, std::make_unique<TCountedLevel>(&root, alive), QStringLiteral("N1.001"));
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(root.First(), placed);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0) << "the parent destroys what it owns";

    TRefusingLevel refusing;
    EXPECT_EQ(AdoptChild(&refusing, std::make_unique<TCountedLevel>(&refusing, alive), QStringLiteral("N1.002")), nullptr);
    EXPECT_EQ(alive, 0) << "a refused child is destroyed at once";
    EXPECT_EQ(AdoptChild(nullptr, std::make_unique<TCountedLevel>(nullptr, alive), QStringLiteral("N1.003")), nullptr);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(AdoptChild(&refusing, nullptr, QStringLiteral("none")), nullptr);
}

}  // namespace
