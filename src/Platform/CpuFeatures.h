#pragma once

// What this CPU and its operating system can run, checked once per process; a wide path that
// needs an instruction set asks here before it binds itself. Both answers are false off x86-64.
bool cpuHasAvx2();
bool cpuHasAvx2AndFma();
