; The Windows installer: per user (no administrator), /S for a silent install. It puts the program,
; WebView2Loader.dll and a Start-menu shortcut in place, and an uninstaller that removes them all.
; The browser's data in %LOCALAPPDATA%\Tavimor\DoctorApp is the user's and stays.
; makensis -DPROGRAM=<tavimor-doctor.exe> -DLOADER=<WebView2Loader.dll> -DVERSION=<x.y.z> -DOUTFILE=<setup.exe>
; A 64-bit installer for the x64 program (Wine here runs 64-bit programs only, as does an x64 Windows without its 32-bit layer).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Tavimor Doctor APP"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavimorDoctorApp"
; The WebView2 runtime's client id, under which its installers record their version.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The program needs the WebView2 runtime. The installer downloads nothing: it says where to get it.
Function CheckWebView2Runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 found
  ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 found
  DetailPrint "The Microsoft Edge WebView2 Runtime is not installed."
  MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nIt is part of Windows 11 and of Windows 10 with current updates; otherwise install the Evergreen runtime from https://developer.microsoft.com/microsoft-edge/webview2/ (or ask your IT department).$\r$\n$\r$\nUntil then the program shows only $\"Loading....$\"." /SD IDOK
  Return
found:
  DetailPrint "WebView2 Runtime $0 found."
FunctionEnd

Section "Program"
  SetOutPath "$INSTDIR"
  File "/oname=tavimor-doctor.exe" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavimor-doctor.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call CheckWebView2Runtime
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\tavimor-doctor.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
