/*
 * Moves count_ over places_, which never shrinks, so a popped place keeps its old contents until a
 * later push overwrites them. Typed pushes and pops forward to the header's inline versions,
 * except those for references.
 */
#include "rules/Stack.h"

void TStack::ClearAll()
{
    count_ = 0;
    Changed();
}

void TStack::Push(std::unique_ptr<TVar> var)
{
    if (!var) {
        // An empty place.
        Grow().used = false;
        Changed();
        return;
    }
    PushCopy(*var);
}

std::unique_ptr<TVar> TStack::Pop()
{
    const TPlace &p = TopPlace();
    auto v = std::make_unique<TVar>(p.var);
    --count_;
    Changed();
    return v;
}

TVar *TStack::Top() const { return const_cast<TVar *>(&TopPlace().var); }

TVar *TStack::Item(int n) const
{
    return n >= 1 && n <= count_ && places_[n - 1].used ? const_cast<TVar *>(&places_[n - 1].var) : nullptr;
}

double TStack::PopNum() { return PopNumber(); }

bool TStack::PopBool() { return PopTruth(); }

TGarmRef TStack::PopGarm()
{
    const TPlace &p = TopPlace();
    --count_;
    // Copied before Changed(), whose handler may push and overwrite this place.
    const bool isGarm = p.var.Kind == vkGarm;
    const TGarmRef r = p.var.Garm;
    Changed();
    // The item is already gone when this throws.
    if (!isGarm)
        throw EGarmonExpected();
    return r;
}

void TStack::PushNum(double value) { PushNumber(value); }

void TStack::PushBool(bool value) { PushNumber(value ? 1.0 : 0.0); }

void TStack::PushGarm(const TGarmRef &ref)
{
    TPlace &p = Grow();
    p.var.Kind = vkGarm;
    // Clears what the reused place last held.
    p.var.Value = 0;
    p.var.Garm = ref;
    p.var.Defined = false;
    Changed();
}

void TStack::FreeItem(int index)
{
    // count_ stays, so a freed top makes Pop() throw; index 0 is Item(1).
    if (index >= 0 && index < count_)
        places_[index].used = false;
}

void TStack::Changed() { Notify(); }
