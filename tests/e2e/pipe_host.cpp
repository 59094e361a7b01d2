// Starts a Windows program the way a Windows GUI starts an engine, for the
// end-to-end tests of the Windows build under Wine:
//
//   wine pipe_host.exe moorvantle.exe
//
// Wine cannot peek at a pipe made on the Linux side (PeekNamedPipe fails with
// ERROR_NOT_SUPPORTED there), so the program's standard input is an anonymous
// Windows pipe made here, as a GUI's is; a thread copies our own standard
// input into it and closes it at our end of input. Standard output and error
// are passed on as they are. We exit with the program's exit code as soon as
// it ends, and the program is ended with us (a job object), so killing us
// never leaves it running.
#include <windows.h>

#include <string>

namespace {

HANDLE pipe_to_program = nullptr;

DWORD WINAPI copy_input(void*)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD put = 0;
        if (!WriteFile(pipe_to_program, buffer, got, &put, nullptr)) break;
    }
    CloseHandle(pipe_to_program);
    return 0;
}

HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// The command line of the program: our own arguments after the first.
std::wstring program_command(int argc, wchar_t** argv)
{
    std::wstring command;
    for (int i = 1; i < argc; i++) {
        if (i > 1) command += L' ';
        command += L'"';
        command += argv[i];
        command += L'"';
    }
    return command;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;

    SECURITY_ATTRIBUTES attributes = { sizeof attributes, nullptr, TRUE };
    HANDLE program_input = nullptr;
    if (!CreatePipe(&program_input, &pipe_to_program, &attributes, 0)) return 2;
    SetHandleInformation(pipe_to_program, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = program_input;
    startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::wstring command = program_command(argc, argv);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process))
        return 2;
    if (job) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(program_input);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);

    CreateThread(nullptr, 0, copy_input, nullptr, 0, nullptr);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    ExitProcess(code);
}
