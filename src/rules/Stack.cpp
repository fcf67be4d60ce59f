#include "rules/Stack.h"

#include "rules/RuleErrors.h"

void TStack::ClearAll()
{
    items_.clear();
    Changed();
}

void TStack::Push(std::unique_ptr<TVar> var)
{
    items_.push_back(std::move(var));
    Changed();
}

std::unique_ptr<TVar> TStack::Pop()
{
    // A freed place holds no value: popping it is popping from nothing.
    if (items_.empty() || !items_.back())
        throw EStackEmpty();
    std::unique_ptr<TVar> v = std::move(items_.back());
    items_.pop_back();
    Changed();
    return v;
}

TVar *TStack::Top() const
{
    if (items_.empty() || !items_.back())
        throw EStackEmpty();
    return items_.back().get();
}

TVar *TStack::Item(int n) const
{
    return n >= 1 && n <= Count() ? items_[n - 1].get() : nullptr;
}

double TStack::PopNum()
{
    std::unique_ptr<TVar> v = Pop();
    if (v->Kind == vkGarm)
        return GarmAmp ? GarmAmp(v->Garm) : 0.0;
    return v->Value;
}

bool TStack::PopBool()
{
    std::unique_ptr<TVar> v = Pop();
    if (v->Kind != vkNumber)
        throw EBooleanExpected();
    return v->Value != 0;
}

TGarmRef TStack::PopGarm()
{
    std::unique_ptr<TVar> v = Pop();
    if (v->Kind != vkGarm)
        throw EGarmonExpected();
    return v->Garm;
}

void TStack::PushNum(double value) { Push(TVar::MakeNumber(value)); }

void TStack::PushBool(bool value) { Push(TVar::MakeNumber(value ? 1.0 : 0.0)); }

void TStack::PushGarm(const TGarmRef &ref) { Push(TVar::MakeGarm(ref)); }

void TStack::FreeItem(int index)
{
    if (index >= 0 && index < Count())
        items_[index].reset();
}

void TStack::Changed()
{
    if (OnChange)
        OnChange(*this);
}
