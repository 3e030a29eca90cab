#pragma once
// A test program that links counting_new.cpp counts every allocation made
// through operator new, so a test can show that work in steady state
// allocates nothing.

// Allocations made so far by the whole program.
long countedAllocations();
// Allocations made so far by the calling thread.
long countedAllocationsOnThisThread();
