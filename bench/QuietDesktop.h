#pragma once
// Stand-ins for the parts of the desktop a benchmark must not touch: the user's login item
// and alerts that would wait for a person.

#include "KelvoApps/Model/AlertPresenter.h"
#include "Platform/LoginItem.h"

namespace QuietDesktop {

class NoLoginItem : public Platform::LoginItem {
public:
    Status status() const override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

/// Answers every alert at once with the same button index.
class AnsweringAlerts : public KelvoApps::AlertPresenter {
public:
    explicit AnsweringAlerts(int answer) : answer_(answer) {}
    QCoro::Task<int> ask(KelvoApps::Alert) override { co_return answer_; }

private:
    int answer_;
};

} // namespace QuietDesktop
