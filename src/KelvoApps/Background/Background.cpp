/*
 * Creates a shared pool whose only changed setting is its thread cap.
 */
#include "KelvoApps/Background/Background.h"

namespace KelvoApps {

std::shared_ptr<QThreadPool> makeWorkerPool(int maxThreads) {
    auto pool = std::make_shared<QThreadPool>();
    pool->setMaxThreadCount(maxThreads);
    return pool;
}

} // namespace KelvoApps
