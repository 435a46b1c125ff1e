<?xml version="1.0" encoding="UTF-8"?>
<!-- A new calendar: its id (the owner's login, a colon and a name), its name and description. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <xsl:for-each select="//errorslist/error">
          <p class="error" data-error="{@errorNum}">Error <xsl:value-of select="@errorNum"/>: <xsl:value-of select="@userid"/></p>
        </xsl:for-each>
        <form class="dialog" id="new_cal" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="new_cal"/>
          <input type="hidden" name="myaction" value="store"/>
          <input type="hidden" name="e_isNew" value="1"/>
          <label for="newCalCalID">Calendar id (your login, a colon and a name)</label>
          <input type="text" id="newCalCalID" name="newCalCalID" value="{//formdata/@e_newCalCalID}"/>
          <label for="displayName">Name</label>
          <input type="text" id="displayName" name="displayName" value="{//formdata/@e_displayName}"/>
          <label for="description">Description</label>
          <textarea id="description" name="description" rows="3" cols="40"><xsl:value-of select="//formdata/@e_description"/></textarea>
          <p><input type="submit" id="save" value="Create"/></p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
