#pragma once
// The value stack of the interpreter: every intermediate value of an expression, the top at the
// end. The values are held in place (no allocation per value): a place once grown is reused by
// the values pushed after, so an expression evaluated over and over allocates nothing.
#include "rules/RuleErrors.h"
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

    int Count() const { return count_; }

    // The interpreter's own ways in, with what the virtual ones do and no allocation: a copy of a
    // value, and a number pushed or popped.
    void PushCopy(const TVar &var)
    {
        TPlace &p = Grow();
        p.var.Kind = var.Kind;
        p.var.Value = var.Value;
        p.var.Garm = var.Garm;
        p.var.Defined = var.Defined;
        Notify();
    }
    void PushNumber(double value)
    {
        TPlace &p = Grow();
        p.var.Kind = vkNumber;
        p.var.Value = value;
        p.var.Garm = TGarmRef();
        p.var.Defined = false;
        Notify();
    }
    double PopNumber()
    {
        const TPlace &p = TopPlace();
        --count_;
        if (p.var.Kind == vkGarm) {
            TGarmRef r = p.var.Garm;
            Notify();
            return GarmAmp ? GarmAmp(r) : 0.0;
        }
        const double v = p.var.Value;
        Notify();
        return v;
    }
    bool PopTruth()
    {
        const TPlace &p = TopPlace();
        --count_;
        const bool isNumber = p.var.Kind == vkNumber;
        const bool v = p.var.Value != 0;
        Notify();
        if (!isNumber)
            throw EBooleanExpected();
        return v;
    }
    // The kind of the top item; EStackEmpty when there is none.
    std::uint8_t TopKind() const { return TopPlace().var.Kind; }

    // Called after every change (the stack window refreshes itself).
    std::function<void(TStack &)> OnChange;
    // The amplitude of a reference read as a number (the signal manager's); none gives 0.
    std::function<double(TGarmRef &)> GarmAmp;

private:
    void Notify()
    {
        if (OnChange)
            OnChange(*this);
    }
    struct TPlace {
        TVar var;
        bool used = false;  // false: a freed place
    };
    TPlace &Grow()
    {
        if (count_ == int(places_.size()))
            places_.emplace_back();
        TPlace &p = places_[count_++];
        p.used = true;
        return p;
    }
    const TPlace &TopPlace() const
    {
        // A freed place holds no value: popping it is popping from nothing.
        if (count_ == 0 || !places_[count_ - 1].used)
            throw EStackEmpty();
        return places_[count_ - 1];
    }

    std::vector<TPlace> places_;  // the first count_ are the stack
    int count_ = 0;
};
