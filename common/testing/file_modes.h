// Test support: files that a test run as root cannot read either. Root opens every file
// whatever its mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH); without those two capabilities the
// modes bind it as they bind everybody, so a file of mode 0 stands for an unreadable log in
// any test run.
#pragma once

namespace sestral::test {

// For the life of the object the calling thread (capabilities are a thread's) opens files by
// their modes alone; the capabilities come back when it goes. Nothing changes for a process
// that does not have them.
class ModesBindRoot {
public:
    ModesBindRoot();
    ~ModesBindRoot();
    ModesBindRoot(const ModesBindRoot&) = delete;
    ModesBindRoot& operator=(const ModesBindRoot&) = delete;

private:
    bool m_dropped = false;
};

// In a child that is about to start a program (a QProcess child-process modifier): the
// program, even when it runs as root, opens files by their modes alone. Errors are ignored:
// a process without the capabilities has nothing to give up.
void modesBindProgramsStartedHere();

}  // namespace sestral::test
