; The installer of the example setup: it packs the setup, copies it to the target and
; lets tamrock configure ODBC there unattended, then makes tamrock's outcome its own.
;   setup.exe [/S] [/D=<directory>]
; Exit codes: 0 done; 3010 done, a restart is needed (the restart flag is set; a silent
; run offers no restart); 1603 ODBC could not be configured (the install is aborted and
; the last failure of tamrock's log shown). tamrock's log is <directory>\tamrock.log.
;
; Its uninstaller, <directory>\uninstall.exe [/S], lets tamrock take the configuration
; off again with the same setup folder: each install counts one more user of the drivers
; and files (/SHAREDCOUNTS), each uninstall takes one, and what no user is left of goes.
; The same exit codes; tamrock's log is $TEMP\tamrock-uninstall.log. After a failure
; (1603) the setup folder stays, so that the uninstall can be run again.
;
; makensis -DSTAGE_DIR=<the staged example setup> -DOUT_FILE=<setup program> this script
!ifndef STAGE_DIR
  !error "Define STAGE_DIR: the directory of the staged example setup"
!endif
!ifndef OUT_FILE
  !error "Define OUT_FILE: the setup program to write"
!endif

Unicode false
Name "Tamrock sample drivers"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES\Tamrock Sample Drivers"
RequestExecutionLevel admin
ShowInstDetails show

!include "LogicLib.nsh"
!include "StrFunc.nsh"
${StrStr}
${StrRep}

; The entry of the list of removable programs.
!define UNINSTALL_ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TamrockSampleDrivers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var ExitCode
Var LogPath
Var LastFailure

Section "ODBC drivers"
  SetOutPath "$INSTDIR\setup"
  File "${STAGE_DIR}/tamrock.exe"
  File "${STAGE_DIR}/ODBCFile.dat"
  File "${STAGE_DIR}/ODBCSrce.dat"
  File "${STAGE_DIR}/SETUP.INI"
  File "${STAGE_DIR}/tamtext.dll"
  File "${STAGE_DIR}/tamxls.dll"
  File "${STAGE_DIR}/tamcore.dll"
  ; The drivers' setup library, and the data sources configured after the drivers.
  File "${STAGE_DIR}/tamsetup.dll"
  File "${STAGE_DIR}/ODBCDsn.dat"
  ; The 64-bit set: its lists beside tamrock.exe, its program and files in x64.
  File "${STAGE_DIR}/ODBCFile64.dat"
  File "${STAGE_DIR}/ODBCSrce64.dat"
  File "${STAGE_DIR}/ODBCDsn64.dat"
  SetOutPath "$INSTDIR\setup\x64"
  File "${STAGE_DIR}/x64/tamrock64.exe"
  File "${STAGE_DIR}/x64/tamtext.dll"
  File "${STAGE_DIR}/x64/tamxls.dll"
  File "${STAGE_DIR}/x64/tamcore.dll"
  File "${STAGE_DIR}/x64/tamsetup.dll"

  ; Written before tamrock runs: an install that fails half way can be taken off too.
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_ENTRY}" "DisplayName" "Tamrock sample drivers"
  WriteRegStr HKLM "${UNINSTALL_ENTRY}" "UninstallString" '"$INSTDIR\uninstall.exe"'

  StrCpy $LogPath "$INSTDIR\tamrock.log"
  DetailPrint "Configuring ODBC (log: $LogPath)"
  ; The fields: source | administrative destination (none) | installer INI | options.
  ; /X64: on 64-bit Windows the 64-bit set as well, into the same log and exit code.
  ClearErrors
  ExecWait '"$INSTDIR\setup\tamrock.exe" $INSTDIR\setup | | $INSTDIR\setup\SETUP.INI | /SHAREDCOUNTS /SILENT /SUPPRESSMSGBOXES /EXITCODES /X64 /LOG="$LogPath"' $ExitCode
  ${If} ${Errors}
    SetErrorLevel 1603
    Abort "tamrock could not be started."
  ${EndIf}

  ${If} $ExitCode == 3010
    DetailPrint "ODBC is configured; a file waits for the next start of Windows."
    SetRebootFlag true
  ${ElseIf} $ExitCode != 0
    Call ReadLastFailure
    SetErrorLevel 1603
    MessageBox MB_OK|MB_ICONSTOP "ODBC could not be configured:$\r$\n$LastFailure" /SD IDOK
    Abort "ODBC could not be configured: $LastFailure"
  ${EndIf}
SectionEnd

; The last line of tamrock's log before its end line whose outcome is "failed" (a file,
; the Driver Manager, a driver or a list file, of either set), its columns joined by
; blanks. The end line says "failed" too, but names nothing that failed; nor does the
; 64-bit set's line once its program ran (with its exit code): the lines before it do.
Function ReadLastFailure
  StrCpy $LastFailure "see $LogPath"
  ClearErrors
  FileOpen $0 $LogPath r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileRead $0 $1
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    StrCpy $2 $1 4
    ${If} $2 == "end$\t"
      ${Break}
    ${EndIf}
    ${If} $2 == "set$\t"
      ${StrStr} $3 $1 "; exit-code="
      ${If} $3 != ""
        ${Continue}
      ${EndIf}
    ${EndIf}
    ${StrStr} $2 $1 "$\tfailed$\t"
    ${If} $2 != ""
      ${StrRep} $1 $1 "$\r" ""
      ${StrRep} $1 $1 "$\n" ""
      ${StrRep} $LastFailure $1 "$\t" " "
    ${EndIf}
  ${Loop}
  FileClose $0
FunctionEnd

Function .onInstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel 3010
    ${IfNot} ${Silent}
      MessageBox MB_YESNO|MB_ICONQUESTION "Windows must be restarted to finish the installation. Restart now?" IDNO +2
      Reboot
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; In the temporary directory: the install directory goes.
  StrCpy $LogPath "$TEMP\tamrock-uninstall.log"
  DetailPrint "Taking the ODBC configuration off (log: $LogPath)"
  ClearErrors
  ExecWait '"$INSTDIR\setup\tamrock.exe" $INSTDIR\setup | | $INSTDIR\setup\SETUP.INI | /UNINSTALL /SILENT /SUPPRESSMSGBOXES /EXITCODES /X64 /LOG="$LogPath"' $ExitCode
  ${If} ${Errors}
    SetErrorLevel 1603
    Abort "tamrock could not be started."
  ${EndIf}
  ${If} $ExitCode == 3010
    DetailPrint "A file is deleted at the next start of Windows."
    SetRebootFlag true
  ${ElseIf} $ExitCode != 0
    SetErrorLevel 1603
    MessageBox MB_OK|MB_ICONSTOP "ODBC could not be taken off; see $LogPath" /SD IDOK
    Abort "ODBC could not be taken off: see $LogPath"
  ${EndIf}

  ; Only now: tamrock and its lists are what take the configuration off.
  Delete "$INSTDIR\setup\tamrock.exe"
  Delete "$INSTDIR\setup\ODBCFile.dat"
  Delete "$INSTDIR\setup\ODBCSrce.dat"
  Delete "$INSTDIR\setup\SETUP.INI"
  Delete "$INSTDIR\setup\tamtext.dll"
  Delete "$INSTDIR\setup\tamxls.dll"
  Delete "$INSTDIR\setup\tamcore.dll"
  Delete "$INSTDIR\setup\tamsetup.dll"
  Delete "$INSTDIR\setup\ODBCDsn.dat"
  Delete "$INSTDIR\setup\ODBCFile64.dat"
  Delete "$INSTDIR\setup\ODBCSrce64.dat"
  Delete "$INSTDIR\setup\ODBCDsn64.dat"
  Delete "$INSTDIR\setup\x64\tamrock64.exe"
  Delete "$INSTDIR\setup\x64\tamtext.dll"
  Delete "$INSTDIR\setup\x64\tamxls.dll"
  Delete "$INSTDIR\setup\x64\tamcore.dll"
  Delete "$INSTDIR\setup\x64\tamsetup.dll"
  RMDir "$INSTDIR\setup\x64"
  RMDir "$INSTDIR\setup"
  Delete "$INSTDIR\tamrock.log"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKLM "${UNINSTALL_ENTRY}"
  RMDir "$INSTDIR"
SectionEnd

Function un.onUninstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel 3010
    ${IfNot} ${Silent}
      MessageBox MB_YESNO|MB_ICONQUESTION "Windows must be restarted to finish the removal. Restart now?" IDNO +2
      Reboot
    ${EndIf}
  ${EndIf}
FunctionEnd
