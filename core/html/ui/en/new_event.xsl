<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <form class="dialog" id="event" method="post" action="/command.shtml">
          <input type="hidden" name="view" value="formstuff"/>
          <label for="summary">Title</label>
          <input type="text" id="summary" name="e_summary"/>
          <label for="start">Starts</label>
          <input type="text" id="start" name="e_start" placeholder="YYYYMMDDTHHMMSS"/>
          <label for="end">Ends</label>
          <input type="text" id="end" name="e_end" placeholder="YYYYMMDDTHHMMSS"/>
          <label for="description">Description</label>
          <textarea id="description" name="e_description" rows="4" cols="40"></textarea>
          <p><input type="submit" value="Save"/></p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
