#include <gtest/gtest.h>

#include "tasks/querywalk/search_task.hpp"
