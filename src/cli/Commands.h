#pragma once

// The commands of torvex-midi5-cli. Each takes the whole command line and the position of its
// first argument, prints its results on standard output and its errors on standard error, and
// returns the exit status (CliSupport.h).
namespace TorvexCli
{

int runCheck(int argc, char** argv, int first);
int runShow(int argc, char** argv, int first);
int runImport(int argc, char** argv, int first);
int runNew(int argc, char** argv, int first);
int runDiff(int argc, char** argv, int first);
int runPorts(int argc, char** argv, int first);
int runSend(int argc, char** argv, int first);

} // namespace TorvexCli
