#!/usr/bin/env bash
# The threading checks under ThreadSanitizer: the tsan preset builds the unit
# tests and the program with -fsanitize=thread and runs the tests of engines
# on threads of their own (EngineThreads.*), of the output and its callbacks
# (OutputSinkSelection.*) and the example consumer, whose two_engines program
# runs two engines on two threads against the installed package. Any report
# fails the run (halt_on_error).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset tsan
