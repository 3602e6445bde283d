@echo off
rem Runs every test suite of this kit on this machine; see README.txt.
setlocal
set "KIT_OWN_WINDOW="
rem Started by a double click, cmd's command line names this file: the runner
rem then keeps the window open at the end.
echo %cmdcmdline% | "%SystemRoot%\system32\find.exe" /i "%~nx0" >nul 2>&1 && set "KIT_OWN_WINDOW=1"
"%~dp0bin\kit-runner.exe" %*
exit /b %errorlevel%
