/*
 * Calls the start-up functions of the graphics modules one after another, with no result tested in
 * between. A call added here can count only on what the lines above it have set up, so its place
 * in the list matters as much as its presence.
 */
#include "Engine/Graphics/GrStartup.h"

#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Image/ImgBlt.h"

void GrStartup() {
    GrPerfStoreStartup();
    ImgConvRegisterAll();
    GrFvfStartup();
    FntConvRegisterAll();
    GrViewStartup();
    GrGeosetStartup();
    GrClothStartup();
    GrLightStartup();
    GrTextureInit();
    GrMaterialInit();
    GrModelStartup();
    FntColorInstallDeviceHooks();
    GrFontInstallDeviceHooks();
    GrCloudStartup();
}
