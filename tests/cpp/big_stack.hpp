// Runs a test body on a thread with a large stack. Tests of inputs nested up
// to the parser's depth bound use it: builds with sanitizers make every
// frame several times larger than the shipping build does, so the bound that
// is safe on 8 MiB there needs more. (tests/cpp/stack_use_test.cpp checks the
// stack the shipping build takes.)
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

namespace testing_support {

inline void on_big_stack(const std::function<void()>& body, size_t bytes = size_t{512} << 20) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t th;
  auto run = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace testing_support
