@echo off
rem Runs every test suite of this kit on this machine; see README.txt.
setlocal
rem cmd's command line names this file when a double click started cmd for it
rem alone: the runner then keeps the window open at the end. The line is
rem handed over without its quotes, and so inside one pair: a folder named
rem with & or ( in it stays text.
set "KIT_CMDLINE=%cmdcmdline:"=%"
set "KIT_SCRIPT=%~nx0"
"%~dp0bin\kit-runner.exe" %*
exit /b %errorlevel%
