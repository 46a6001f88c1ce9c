/*
 * Keeps a per-thread stack of pose time scopes through a thread-local pointer to the innermost
 * one. The destructor restores the outer scope, so scopes must end in reverse order of creation.
 */
#include "input/pose_time_scope.h"

namespace tavrel {
namespace {

thread_local PoseTimeScope* t_current = nullptr;

}  // namespace

PoseTimeScope::PoseTimeScope(int64_t steady_ns)
    : steady_ns_(steady_ns),
      outer_(t_current),
      shared_(outer_ != nullptr && outer_->steady_ns_ == steady_ns ? outer_->shared_ : this) {
  t_current = this;
}

PoseTimeScope::~PoseTimeScope() { t_current = outer_; }

PoseTimeScope* PoseTimeScope::Current() { return t_current; }

}  // namespace tavrel
