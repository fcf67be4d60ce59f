#pragma once
// The value stack of the interpreter: every intermediate value of an expression, as a TVar,
// the top at the end. It owns its items.
#include "rules/Verdix.h"

#include <functional>
#include <memory>
#include <vector>

class VERDIX_EXPORT TStack {
public:
    TStack() = default;
    virtual ~TStack() = default;
    TStack(const TStack &) = delete;
    TStack &operator=(const TStack &) = delete;

    // ---- virtual operations, in this order ----
    virtual void ClearAll();
    virtual void Push(std::unique_ptr<TVar> var);
    // The top item, removed; EStackEmpty when there is none.
    virtual std::unique_ptr<TVar> Pop();
    // The top item, left in place; EStackEmpty when there is none.
    virtual TVar *Top() const;
    // The n-th item counted from 1 at the bottom; null outside the stack or for a freed place.
    virtual TVar *Item(int n) const;
    // A number: a reference gives its amplitude.
    virtual double PopNum();
    // A truth value: any non-zero number; EBooleanExpected for a reference.
    virtual bool PopBool();
    // A reference; EGarmonExpected for a number.
    virtual TGarmRef PopGarm();
    virtual void PushNum(double value);
    virtual void PushBool(bool value);
    virtual void PushGarm(const TGarmRef &ref);
    // Frees the item at the 0-based index and leaves an empty place.
    virtual void FreeItem(int index);
    virtual void Changed();

    int Count() const { return int(items_.size()); }

    // Called after every change (the stack window refreshes itself).
    std::function<void(TStack &)> OnChange;
    // The amplitude of a reference read as a number (the signal manager's); none gives 0.
    std::function<double(TGarmRef &)> GarmAmp;

private:
    std::vector<std::unique_ptr<TVar>> items_;
};
