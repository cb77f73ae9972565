// The headers nearly every test program's files include: a precompiled
// header of each test program, or included first in each of its files where
// the build goes through the compiler cache.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>
